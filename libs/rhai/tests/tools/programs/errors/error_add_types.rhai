let r = [1] + 1;
print(r);
let m = #{a: 1} + 1;
