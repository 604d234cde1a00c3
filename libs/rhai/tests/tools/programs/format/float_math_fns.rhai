let xs = [0.0, 0.5, 1.0, 2.0, 10.0];
for x in xs {
    print(`${x}: sqrt=${x.sqrt()} exp=${x.exp()} ln=${x.ln()} log=${x.log()} sin=${x.sin()}`);
}
print(PI());
print(E());
print(PI().to_degrees());
print(180.0.to_radians());
print(atan(1.0, 1.0));
print(hypot(3.0, 4.0));
