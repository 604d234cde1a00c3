let n = 0;
fn bump() { 1 / 0 }
print(false && bump() == 1);
print(true || bump() == 1);
