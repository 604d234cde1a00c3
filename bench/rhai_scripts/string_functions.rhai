// Library string functions: split, replace, case, trim, index_of.
let text = "";
for i in 0..3000 { text += `  Word${i} other, Value${i % 10};  `; }
let total = 0;
for round in 0..40 {
    let parts = text.split(";");
    for p in parts {
        let q = p;
        q.trim();
        q.replace("Word", "w");
        q.make_upper();
        total += q.len() + q.index_of("VALUE");
    }
}
print(total);
