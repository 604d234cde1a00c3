import "utils" as u;
print(u::f());
