let a = 5;
let b = a +* 2;
