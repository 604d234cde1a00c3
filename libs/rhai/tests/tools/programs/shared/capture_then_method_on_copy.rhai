let data = [3, 1, 2];
let peek = || data;
let copy = data;
copy.sort();
print(copy);
print(peek.call());
print(copy.map(|x| data.len()));
