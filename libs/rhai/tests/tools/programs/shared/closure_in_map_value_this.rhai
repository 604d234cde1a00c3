let shape = #{w: 2, h: 3, area: || this.w * this.h, scale: |k| { this.w *= k; this.h *= k; }};
print(shape.area());
shape.scale(2);
print(shape.area());
print(shape.w);
