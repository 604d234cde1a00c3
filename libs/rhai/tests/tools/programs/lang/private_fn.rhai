private fn secret() { 42 }
fn public() { secret() + 1 }
print(public());
print(secret());
