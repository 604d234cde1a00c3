let counter = #{count: 0, add: |n| { this.count += n; }};
counter.add(5);
counter.add(2);
print(counter.count);
