const CFG = #{debug: false};
let c = CFG;
c.debug = true;
print(c);
print(CFG);
