fn builder() {
    let parts = [];
    #{
        add: |s| { parts.push(s); },
        build: || { let s = ""; for p in parts { s += p + " "; } s.trim(); s }
    }
}
let b = builder();
b.add("hello");
b.add("world");
print(b.build());
