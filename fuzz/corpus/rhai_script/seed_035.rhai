fn inner() { let a = 1; a / 0 }
inner()
