let scores = [30, 10, 20];
let report = || `n=${scores.len()}`;
scores.sort();
print(scores);
print(report.call());
scores.push(5);
print(report.call());
