import "hello" as h;
