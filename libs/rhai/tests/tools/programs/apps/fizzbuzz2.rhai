for i in 1..=15 {
    let s = "";
    if i % 3 == 0 { s += "Fizz"; }
    if i % 5 == 0 { s += "Buzz"; }
    print(if s == "" { i } else { s });
}
