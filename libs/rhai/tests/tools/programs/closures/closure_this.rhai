let obj = #{ value: 10, add: |n| this.value += n, get: || this.value };
obj.add(5);
print(obj.get());
obj.add(-20);
print(obj.value);
let f = obj.add;
try { f.call(1); } catch (e) { print(e); }
