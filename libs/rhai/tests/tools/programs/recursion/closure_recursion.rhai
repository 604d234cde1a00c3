let fact = |n, self_| if n <= 1 { 1 } else { n * self_.call(n - 1, self_) };
print(fact.call(10, fact));
