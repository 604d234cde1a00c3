let ones = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
            "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"];
let tens = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"];
fn say(n, ones, tens) {
    if n < 20 { return ones[n]; }
    if n < 100 {
        let t = tens[n / 10];
        if n % 10 == 0 { return t; }
        return t + "-" + ones[n % 10];
    }
    let h = ones[n / 100] + " hundred";
    if n % 100 == 0 { h } else { h + " and " + say(n % 100, ones, tens) }
}
for n in [0, 7, 13, 20, 42, 99, 100, 101, 999] { print(`${n}: ${say(n, ones, tens)}`); }
