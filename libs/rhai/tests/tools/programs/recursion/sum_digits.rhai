fn sum_digits(n) { if n < 10 { n } else { n % 10 + sum_digits(n / 10) } }
fn digital_root(n) { if n < 10 { n } else { digital_root(sum_digits(n)) } }
print(sum_digits(987654321));
print(digital_root(987654321));
