fn greet(greeting, name, punct) { `${greeting}, ${name}${punct}` }
let hello = Fn("greet").curry("Hello");
let hello_bob = hello.curry("Bob");
print(hello.call("Ann", "!"));
print(hello_bob.call("?"));
print(hello_bob);
