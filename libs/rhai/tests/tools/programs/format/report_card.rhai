let students = [#{name: "Ann", marks: [81.5, 92.0, 77.25]}, #{name: "Bo", marks: [55.0, 61.0]}, #{name: "Cy", marks: [100.0]}];
print("==== Report ====");
for s in students {
    let sum = 0.0;
    for m in s.marks { sum += m; }
    let avg = sum / s.marks.len();
    let line = s.name;
    line.pad(6, ' ');
    print(`${line}| n=${s.marks.len()} avg=${avg} max=${s.marks.reduce(|a, b| max(a, b))}`);
}
print("================");
