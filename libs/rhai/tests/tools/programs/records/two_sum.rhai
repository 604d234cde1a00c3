fn two_sum(a, target) {
    let seen = #{};
    for (x, i) in a {
        let need = (target - x).to_string();
        if need in seen { return [seen[need], i]; }
        seen[x.to_string()] = i;
    }
    ()
}
print(two_sum([2, 7, 11, 15], 9));
print(two_sum([3, 2, 4], 6));
print(two_sum([1, 2], 7));
