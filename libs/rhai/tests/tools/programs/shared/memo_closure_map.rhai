let cache = #{};
let slow_square = |n| {
    let k = n.to_string();
    if k in cache { return cache[k]; }
    let r = n * n;
    cache[k] = r;
    r
};
print([3, 4, 3].map(|n| slow_square.call(n)));
print(cache);
