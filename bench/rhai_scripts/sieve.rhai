// A sieve over an array: indexing and writing elements in loops.
let n = 300000;
let flags = [];
flags.pad(n + 1, true);
flags[0] = false;
flags[1] = false;
let i = 2;
while i * i <= n {
    if flags[i] { let j = i * i; while j <= n { flags[j] = false; j += i; } }
    i += 1;
}
let count = 0;
for f in flags { if f { count += 1; } }
print(count);
