Fn("not valid")
