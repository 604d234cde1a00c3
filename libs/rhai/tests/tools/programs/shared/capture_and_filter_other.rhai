let limit = 3;
let data = [1, 5, 2, 8];
let big = data.filter(|x| x > limit);
print(big);
limit = 6;
print(data.filter(|x| x > limit));
