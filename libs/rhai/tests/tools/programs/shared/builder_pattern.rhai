fn builder() {
    let parts = [];
    #{
        add: |s| { parts.push(s); this },
        build: || parts.reduce(|a, b| a + " " + b, "").trim()
    }
}
let b = builder();
b.add("hello");
b.add("world");
print(b.build());
