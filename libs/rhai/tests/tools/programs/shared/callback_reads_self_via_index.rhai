let rows = [[1, 2], [3, 4]];
let totals = rows.map(|r| r.reduce(|a, b| a + b));
print(totals);
let grid = [1, 2, 3];
let f = || grid;
try { print(grid.map(|x, i| x + grid.len())); } catch (e) { print(e.message); }
