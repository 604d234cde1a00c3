fn describe() { `${this.name} is ${this.age}` }
fn birthday() { this.age += 1; }
let p = #{name: "Max", age: 40};
print(p.describe());
p.birthday();
p.birthday();
print(p.describe());
print(p);
