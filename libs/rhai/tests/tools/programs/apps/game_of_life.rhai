fn step(g) {
    let h = g.len(); let w = g[0].len();
    let out = [];
    for y in 0..h {
        let row = [];
        for x in 0..w {
            let n = 0;
            for dy in -1..=1 { for dx in -1..=1 {
                if dx == 0 && dy == 0 { continue; }
                let yy = (y + dy + h) % h; let xx = (x + dx + w) % w;
                n += g[yy][xx];
            } }
            row.push(if g[y][x] == 1 && (n == 2 || n == 3) || g[y][x] == 0 && n == 3 { 1 } else { 0 });
        }
        out.push(row);
    }
    out
}
let g = [[0,1,0,0,0],[0,0,1,0,0],[1,1,1,0,0],[0,0,0,0,0],[0,0,0,0,0]];
for gen in 0..4 {
    print(`gen ${gen}`);
    for r in g { print(r.map(|c| if c == 1 { "#" } else { "." }).reduce(|a, b| a + b)); }
    g = step(g);
}
