const C = 1;
C = 2;
