--- break and continue outside a loop are refused when compiling
break;
===
error: Break statement should only be used inside a loop (line 1, position 1)
--- continue in a function body outside any loop (the language names it a break)
fn f() { continue; }
===
error: Break statement should only be used inside a loop (line 1, position 10)
--- break inside a closure made in a loop is outside a loop
loop { let f = || { break }; }
===
error: Break statement should only be used inside a loop (line 1, position 21)
--- unit is written without space between the parentheses
let x = ( );
===
error: Unexpected ')' (line 1, position 11)
--- break with a value ends a loop from inside an expression
let r = loop { let v = (); v ?? break 42; };
print(r);
let n = 0;
let found = loop { n += 1; switch n { 3 => break n * 10, _ => () } };
print(found);
===
42
30
--- switch arms with alternatives and a condition
let count = 0;
for item in [1, 2, 4, 6, "a", 8] {
    switch type_of(item) {
        "i64" | "i32" if item.is_even => count += 1,
        "string" => break,
        _ => ()
    }
}
print(count);
===
3
--- switch cases that are ranges, and a switch on a range
print(switch 5 { -10..0 => "negative", 0..=5 => "low", _ => "high" });
print(switch -3 { -10..0 => "negative", _ => "other" });
print(switch 1..3 { 1..3 => "same", 1..=3 => "inclusive", _ => "other" });
print(switch 1..=3 { 1..3 => "same", 1..=3 => "inclusive", _ => "other" });
===
low
negative
same
inclusive
--- a call with ! runs the function in the caller's scope
fn bump(v) { total += v; total }
let total = 10;
print(bump!(5));
print(total);
===
15
15
--- methods bound to one type
fn string.calc(n) { this.len() + n }
fn int.twice() { this * 2 }
print("abcd".calc(1));
print(21.twice());
calc("abcd", 1)
===
5
42
error: Function not found: calc (&str | ImmutableString | String, i64) (line 5, position 1)
--- export at the top level names what a module would offer
let x = 1;
export x as foo;
export x;
print(x);
===
1
--- switch cases that are array and object map literals
let v = ["hello", 123, false];
print(switch v { ["hello", 42, true] => 1, ["hello", 123, false] => 2, _ => 3 });
print(switch #{ a: 42, d: "hello" } { #{ a: 1 } => 1, #{ a: 42, d: `hello` } => 2, _ => 3 });
===
2
2
