let results = [];
for x in [4, 0, 2, "z", 1] {
    try { results.push(8 / x); }
    catch (err) { results.push(`err`); }
}
print(results);
