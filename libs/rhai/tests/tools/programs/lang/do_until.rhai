let i = 0;
do { i += 2; } until i >= 7;
print(i);
let j = 10;
do { j -= 1; } while j > 100;
print(j);
