let lookup = [10, 20, 30];
let idx = [2, 0, 1];
print(idx.map(|i| lookup[i]));
lookup[0] = 99;
print(idx.map(|i| lookup[i]));
