let u = ();
print(u == ());
print(u != 1);
print(type_of(u));
print([u, u]);
print(#{u: u});
