fn validate(age) {
    if type_of(age) != "i64" { throw "age must be an integer"; }
    if age < 0 || age > 150 { throw `age out of range: ${age}`; }
    age
}
print(validate(30));
print(validate(200));
