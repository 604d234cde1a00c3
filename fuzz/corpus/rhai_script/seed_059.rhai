let x = 6;
print(`x is ${x}, twice ${x * 2}, nested ${`in ${x + 1}`}`);
print(`multi
line`);
