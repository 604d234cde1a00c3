for c in range(-40, 101, 20) {
    let f = c * 9.0 / 5.0 + 32.0;
    let k = c + 273.15;
    print(`${c}C = ${f}F = ${k}K`);
}
