let staff = [#{n: "a", pay: 1000}, #{n: "b", pay: 2500}, #{n: "c", pay: 1800}];
for s in staff { s.pay = s.pay * 11 / 10; }
print(staff);
for i in 0..staff.len() { staff[i].pay = staff[i].pay * 11 / 10; }
print(staff);
let total = staff.reduce(|t, s| t + s.pay, 0);
print(total);
