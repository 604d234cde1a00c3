let ledger = [];
fn post(ledger, kind, amount, memo) {
    if !["credit", "debit"].contains(kind) { throw `unknown kind ${kind}`; }
    ledger.push(#{kind: kind, amount: amount, memo: memo});
}
post(ledger, "credit", 1000.0, "salary");
post(ledger, "debit", 250.75, "rent");
post(ledger, "debit", 99.99, "phone");
try { post(ledger, "refund", 5.0, "?"); } catch (e) { print(e); }
let balance = 0.0;
for (e, i) in ledger {
    balance += if e.kind == "credit" { e.amount } else { -e.amount };
    print(`${i + 1}. ${e.memo}: ${e.kind} ${e.amount} -> ${balance}`);
}
print(`final ${balance}`);
