let weights = [0.5, 0.25, 0.25];
let vals = [10, 20, 40];
let total = vals.reduce(|acc, v, i| acc + v * weights[i], 0.0);
print(total);
