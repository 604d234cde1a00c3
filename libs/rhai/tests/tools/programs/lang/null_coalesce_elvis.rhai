let m = #{a: #{b: 1}};
print(m.a?.b);
print(m.x?.b);
print(m.x?.b ?? "default");
let arr = ();
print(arr?[0]);
print(arr?[0] ?? -1);
let z = () ?? () ?? 3;
print(z);
