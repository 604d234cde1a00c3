let samples = [10, 20, 30, 40, 50, 60];
let window = 3;
let out = [];
for i in 0..=samples.len() - window {
    let s = 0;
    for j in i..i + window { s += samples[j]; }
    out.push(s / window);
}
print(out);
let fout = samples.map(|x, i| if i == 0 { x.to_float() } else { (x + samples[i - 1]) / 2.0 });
print(fout);
