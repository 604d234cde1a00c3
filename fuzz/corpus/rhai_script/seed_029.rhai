let x = 1;
throw "bad " + x;
