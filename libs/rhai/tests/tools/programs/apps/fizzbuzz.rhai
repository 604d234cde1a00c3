let out = [];
for i in 1..=20 {
    out.push(switch [i % 3 == 0, i % 5 == 0] { [true, true] => "FizzBuzz", [true, false] => "Fizz", [false, true] => "Buzz", _ => i.to_string() });
}
print(out);
