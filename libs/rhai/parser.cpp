// Parser: tokens to the node tree, resolving variables to frame slots as it goes. Nesting is
// bounded here (both the parser's own recursion and the depth of the tree it builds) so that
// neither compiling nor running any script can exhaust the native stack.
#include <algorithm>

#include "rhai/ast.hpp"
#include "rhai/lexer.hpp"

namespace rhai {
namespace {

struct ParseError {
    Error error;
};

struct Name {
    std::string name;
    int slot;
    bool constant;
};

struct Capture {
    std::string name;
    CaptureSource source;
    bool constant;
};

struct FnCtx {
    FnCtx* parent = nullptr;
    bool closure = false;
    bool is_function = false;  // `this` is allowed
    std::vector<Name> names;
    int next_slot = 0;
    int max_slots = 0;
    std::vector<Capture> captures;
    std::uint32_t depth_limit = 64;
    const std::vector<std::pair<std::string, int>>* outer = nullptr;
    int catch_slot = -1;  // innermost catch's error slot, for `throw;`
    int loops = 0;        // loops around the code being read, for `break` and `continue`
};

enum class RefKind { None, Local, Capture, Outer };
struct Ref {
    RefKind kind = RefKind::None;
    int index = 0;
    bool constant = false;
};

// ---- operation counts: what each node counts when it runs, as the language counts it.

bool call_like(EK k) { return k == EK::Call || k == EK::Binary || k == EK::Neg || k == EK::Plus || k == EK::Not; }
bool chain_link(EK k) { return k == EK::Prop || k == EK::Index || k == EK::MethodCall; }
bool variable_node(EK k) {
    return k == EK::Local || k == EK::Capture || k == EK::Outer || k == EK::DynVar || k == EK::This;
}

void cost_expr(Expr& e);
void cost_stmt(Expr& s);

void cost_statements(Expr& block) {
    for (auto& k : block.kids) cost_stmt(*k);
}

// A chain of properties, indexes and method calls: one for the chain, one for each link when its
// arguments are gathered (a lone property, constant index or call without arguments skips that),
// and one for each property or index taken; calls count when they run.
void cost_chain(Expr& top, bool assignment) {
    std::vector<Expr*> links;
    Expr* root = &top;
    while (chain_link(root->kind)) {
        links.push_back(root);
        root = root->kids[0].get();
    }
    const bool lone = links.size() == 1 &&
                      (top.kind == EK::Prop || (top.kind == EK::Index && top.kids[1]->kind == EK::Const) ||
                       (top.kind == EK::MethodCall && top.kids.size() == 1));
    std::size_t taken = 0;
    for (Expr* link : links) {
        link->ops = 0;
        if (link->kind != EK::MethodCall) ++taken;
        for (std::size_t i = 1; i < link->kids.size(); ++i) cost_expr(*link->kids[i]);
    }
    if (lone && top.kind == EK::Index) top.kids[1]->ops = 0;
    const std::size_t gathered = lone ? 0 : links.size();
    // An assignment counts itself and the variable it starts from instead of the chain.
    top.ops = static_cast<std::uint8_t>(std::min<std::size_t>(255, (assignment ? 2 : 1) + gathered + taken));
    if (!assignment) cost_expr(*root);
}

void cost_expr(Expr& e) {
    switch (e.kind) {
    case EK::Prop:
    case EK::Index:
    case EK::MethodCall: cost_chain(e, false); return;
    case EK::Block:
        e.ops = 1;
        cost_statements(e);
        return;
    case EK::If:
    case EK::Switch:
    case EK::While:
    case EK::Loop:
    case EK::Do:
    case EK::For:
    case EK::Try:
        cost_stmt(e);
        ++e.ops;  // the statement inside an expression
        return;
    case EK::Let:
    case EK::Assign:
    case EK::Break:
    case EK::Continue:
    case EK::Return:
    case EK::Throw:
    case EK::Import:
    case EK::Nop: cost_stmt(e); return;
    case EK::Closure:
        e.ops = static_cast<std::uint8_t>(e.capture_sources.empty() ? 1 : std::min<std::size_t>(255, 4 + e.capture_sources.size()));
        if (e.closure->body->kind == EK::Block) cost_statements(*e.closure->body);
        else cost_stmt(*e.closure->body);
        return;
    case EK::Neg:
    case EK::Plus: e.ops = 2; break;  // a function of the library, not a built-in operator
    default: e.ops = 1; break;
    }
    for (auto& k : e.kids)
        if (k) cost_expr(*k);
    if (e.default_arm) cost_expr(*e.default_arm);
}

void cost_stmt(Expr& s) {
    switch (s.kind) {
    case EK::Nop: s.ops = 0; return;
    case EK::Block: {
        // A block without variables of its own is run as part of the block around it.
        bool scoped = false;
        for (auto& k : s.kids) scoped = scoped || k->kind == EK::Let;
        s.ops = scoped ? 1 : 0;
        cost_statements(s);
        return;
    }
    case EK::Assign: {
        Expr& target = *s.kids[0];
        if (variable_node(target.kind)) {
            s.ops = 2;
        } else {
            cost_chain(target, true);
            s.ops = target.ops;
            target.ops = 0;
        }
        cost_expr(*s.kids[1]);
        return;
    }
    case EK::If: {
        // `if c {}` with nothing in its branches runs as the condition alone
        bool empty = true;
        for (std::size_t i = 1; i < s.kids.size(); ++i) empty = empty && s.kids[i]->kind == EK::Block && s.kids[i]->kids.empty();
        s.ops = empty ? 0 : 1;
        cost_expr(*s.kids[0]);
        for (std::size_t i = 1; i < s.kids.size(); ++i) {
            if (s.kids[i]->kind == EK::Block) cost_statements(*s.kids[i]);
            else cost_stmt(*s.kids[i]);
        }
        return;
    }
    case EK::Switch:
        s.ops = 1;
        cost_expr(*s.kids[0]);
        for (auto& arm : *s.arms) {
            if (arm.guard) cost_expr(*arm.guard);
            cost_expr(*arm.body);
        }
        if (s.default_arm) cost_expr(*s.default_arm);
        return;
    case EK::While:
    case EK::Loop:
    case EK::Do:
    case EK::For:
    case EK::Try:
        s.ops = 1;
        for (auto& k : s.kids) {
            if (k->kind == EK::Block) cost_statements(*k);
            else cost_expr(*k);
        }
        return;
    case EK::Let:
    case EK::Break:
    case EK::Continue:
    case EK::Return:
    case EK::Throw:
    case EK::Import:
        s.ops = 1;
        for (auto& k : s.kids) cost_expr(*k);
        return;
    default:
        cost_expr(s);
        if (!call_like(s.kind) && s.ops < 255) ++s.ops;  // an expression standing as a statement
        return;
    }
}

class Parser {
public:
    Parser(std::vector<Token> toks, const CompileOptions& opts) : toks_(std::move(toks)), opts_(opts) {}

    std::shared_ptr<AstData> parse_all(std::string source) {
        auto ast = std::make_shared<AstData>();
        ast_ = ast.get();
        ast->source = std::move(source);
        FnCtx top;
        top.depth_limit = opts_.max_expr_depth;
        top.outer = opts_.outer;
        top.next_slot = opts_.first_slot;
        top.max_slots = opts_.first_slot;
        ctx_ = &top;
        auto block = node(EK::Block, peek().pos);
        while (peek().kind != Tok::End) {
            if (accept(Tok::Semi)) continue;
            bool needs_semi = false;
            ExprPtr s = parse_statement(true, needs_semi);
            if (s->kind != EK::Nop) block->kids.push_back(std::move(s));
            if (needs_semi && peek().kind != Tok::End) expect(Tok::Semi, "Expecting ';' to terminate this statement");
        }
        finish(block);
        for (const Name& n : top.names) {
            if (n.constant) ast->global_consts[n.name] = n.slot;
            if (!n.name.empty()) ast->top_names.emplace_back(n.name, n.slot);
        }
        cost_statements(*block);
        for (auto& f : ast->functions) cost_statements(*f->body);
        ast->main = std::move(block);
        ast->main_slots = top.max_slots;
        for (Expr* call : calls_) call->script_fn = ast->find(call->name, call->kids.size());
        return ast;
    }

private:
    std::vector<Token> toks_;
    std::size_t at_ = 0;
    const CompileOptions& opts_;
    FnCtx* ctx_ = nullptr;
    AstData* ast_ = nullptr;
    std::uint32_t recursion_ = 0;
    std::vector<Expr*> calls_;
    int anon_count_ = 0;
    const char* stack_floor_ = native_stack_floor();

    // ---- tokens
    const Token& peek(std::size_t k = 0) const { return toks_[std::min(at_ + k, toks_.size() - 1)]; }
    const Token& next() {
        const Token& t = toks_[at_];
        if (at_ + 1 < toks_.size()) ++at_;
        return t;
    }
    bool accept(Tok k) {
        if (peek().kind != k) return false;
        next();
        return true;
    }
    [[noreturn]] void fail(std::string msg, Position pos) {
        throw ParseError{Error::make(ErrorKind::Syntax, std::move(msg), pos)};
    }
    const Token& expect(Tok k, std::string_view msg) {
        if (peek().kind != k) fail(std::string(msg), peek().pos);
        return next();
    }
    std::string expect_ident(std::string_view what) {
        if (peek().kind != Tok::Ident) fail("Expecting " + std::string(what), peek().pos);
        return next().text;
    }
    // A name the script declares (variable, constant, parameter, function): not a word the
    // language keeps for itself, and not one that starts with an underscore.
    std::string expect_name(std::string_view what) {
        const Position pos = peek().pos;
        if (peek().kind == Tok::Ident && peek().text == "_") fail("Expecting " + std::string(what), pos);
        std::string name = expect_ident(what);
        if (reserved_word(name) || keyword_function(name)) fail("'" + name + "' is a reserved keyword", pos);
        if (name.starts_with('_')) fail("Variable name is not proper: '" + name + "'", pos);
        return name;
    }
    // Words kept for later versions of the language.
    static bool reserved_word(std::string_view w) {
        static constexpr std::string_view words[] = {
            "var", "static", "shared", "goto", "match", "case", "public", "protected", "new", "use", "with",
            "module", "package", "super", "spawn", "thread", "go", "sync", "async", "await", "yield", "default",
            "void", "null", "nil", "is"};
        return std::find(std::begin(words), std::end(words), w) != std::end(words);
    }
    // Functions the language treats itself; their names are for calling only.
    static bool keyword_function(std::string_view w) {
        static constexpr std::string_view words[] = {"Fn", "call", "curry", "eval", "type_of", "print", "debug",
                                                     "is_def_var", "is_def_fn", "is_shared"};
        return std::find(std::begin(words), std::end(words), w) != std::end(words);
    }

    // ---- nodes and depth
    static ExprPtr node(EK k, Position pos) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = pos;
        return e;
    }
    void finish(ExprPtr& e) {
        std::uint16_t d = 0;
        for (auto& k : e->kids)
            if (k) d = std::max(d, k->depth);
        if (e->default_arm) d = std::max(d, e->default_arm->depth);
        if (e->arms)
            for (auto& a : *e->arms) {
                if (a.guard) d = std::max(d, a.guard->depth);
                d = std::max(d, a.body->depth);
            }
        e->depth = static_cast<std::uint16_t>(d + 1);
        if (e->depth > ctx_->depth_limit) fail("Expression exceeds maximum complexity", e->pos);
    }
    struct Enter {
        Parser& p;
        Enter(Parser& parser, Position pos) : p(parser) {
            char probe = 0;
            if (++p.recursion_ > 3 * p.ctx_->depth_limit + 8 || (p.stack_floor_ && &probe < p.stack_floor_))
                p.fail("Expression exceeds maximum complexity", pos);
        }
        ~Enter() { --p.recursion_; }
    };

    // ---- scopes
    int declare(const std::string& name, bool constant) {
        int slot = ctx_->next_slot++;
        ctx_->max_slots = std::max(ctx_->max_slots, ctx_->next_slot);
        ctx_->names.push_back({name, slot, constant});
        return slot;
    }
    struct ScopeMark {
        std::size_t names;
        int next_slot;
    };
    ScopeMark mark() const { return {ctx_->names.size(), ctx_->next_slot}; }
    void release(ScopeMark m) {
        ctx_->names.resize(m.names);
        ctx_->next_slot = m.next_slot;
    }
    static Ref resolve_in(FnCtx* c, const std::string& name) {
        for (auto it = c->names.rbegin(); it != c->names.rend(); ++it)
            if (it->name == name) return {RefKind::Local, it->slot, it->constant};
        for (std::size_t k = 0; k < c->captures.size(); ++k)
            if (c->captures[k].name == name) return {RefKind::Capture, static_cast<int>(k), c->captures[k].constant};
        if (c->closure && c->parent) {
            Ref r = resolve_in(c->parent, name);
            if (r.kind == RefKind::Local || r.kind == RefKind::Capture) {
                c->captures.push_back({name, {r.kind == RefKind::Capture, r.index}, r.constant});
                return {RefKind::Capture, static_cast<int>(c->captures.size() - 1), r.constant};
            }
            return r.kind == RefKind::Outer ? Ref{} : r;
        }
        if (c->outer)
            for (auto it = c->outer->rbegin(); it != c->outer->rend(); ++it)
                if (it->first == name) return {RefKind::Outer, it->second, false};
        return {};
    }
    ExprPtr var_node(const std::string& name, Position pos) {
        Ref r = resolve_in(ctx_, name);
        ExprPtr e;
        switch (r.kind) {
        case RefKind::Local: e = node(EK::Local, pos); break;
        case RefKind::Capture: e = node(EK::Capture, pos); break;
        case RefKind::Outer: e = node(EK::Outer, pos); break;
        case RefKind::None: e = node(EK::DynVar, pos); break;
        }
        e->slot = r.index;
        e->flag = r.constant;
        e->name = name;
        return e;
    }
    std::unique_ptr<std::vector<std::pair<std::string, int>>> visible_names() const {
        auto v = std::make_unique<std::vector<std::pair<std::string, int>>>();
        for (const Name& n : ctx_->names) v->emplace_back(n.name, n.slot);
        return v;
    }

    // ---- statements
    static bool statement_only(EK k) {
        return k == EK::Let || k == EK::Assign || k == EK::Break || k == EK::Continue || k == EK::Return ||
               k == EK::Throw || k == EK::Import || k == EK::Do;
    }
    static bool block_like(EK k) {
        return k == EK::Block || k == EK::If || k == EK::Switch || k == EK::While || k == EK::Loop ||
               k == EK::For || k == EK::Try || k == EK::Nop;
    }

    ExprPtr parse_block() {
        Enter guard(*this, peek().pos);
        Position pos = expect(Tok::LBrace, "Expecting '{'").pos;
        auto block = node(EK::Block, pos);
        ScopeMark m = mark();
        while (!accept(Tok::RBrace)) {
            if (peek().kind == Tok::End) fail("Expecting '}' to close the block", peek().pos);
            if (accept(Tok::Semi)) continue;
            bool needs_semi = false;
            ExprPtr s = parse_statement(false, needs_semi);
            block->kids.push_back(std::move(s));
            if (needs_semi && peek().kind != Tok::RBrace) expect(Tok::Semi, "Expecting ';' to terminate this statement");
        }
        release(m);
        finish(block);
        return block;
    }

    ExprPtr parse_loop_body() {
        ++ctx_->loops;
        ExprPtr body = parse_block();
        --ctx_->loops;
        return body;
    }

    ExprPtr parse_export(bool top, bool& needs_semi) {
        Position pos = next().pos;
        if (peek().kind == Tok::Ident) {
            // `export x as y, z;` names what a module would offer; a script run on its own offers nothing.
            if (!top || ctx_->parent || ctx_->outer) fail("Export statement can only be used at global level", pos);
            while (true) {
                var_node(expect_ident("a variable name to export"), peek().pos);
                if (accept(Tok::As)) expect_ident("an alias after 'as'");
                if (!accept(Tok::Comma)) break;
            }
            return node(EK::Nop, pos);
        }
        if (peek().kind != Tok::Let && peek().kind != Tok::Const) fail("Expecting 'let' or 'const' after 'export'", peek().pos);
        return parse_statement(top, needs_semi);
    }

    ExprPtr parse_statement(bool top, bool& needs_semi) {
        Enter guard(*this, peek().pos);
        const Token& t = peek();
        Position pos = t.pos;
        needs_semi = true;
        switch (t.kind) {
        case Tok::Let:
        case Tok::Const: {
            bool constant = next().kind == Tok::Const;
            std::string name = expect_name("a variable name");
            ExprPtr init;
            if (accept(Tok::Assign)) init = parse_expr();
            auto e = node(EK::Let, pos);
            e->flag = constant;
            e->name = name;
            if (init) e->kids.push_back(std::move(init));
            e->slot = declare(name, constant);
            finish(e);
            return e;
        }
        case Tok::Export: return parse_export(top, needs_semi);
        case Tok::Private:
        case Tok::Fn: {
            if (!top || ctx_->parent || ctx_->outer) fail("Functions can only be defined at the top level", pos);
            if (t.kind == Tok::Private) {
                next();
                if (peek().kind != Tok::Fn) fail("Expecting 'fn'", peek().pos);
            }
            parse_fn_def();
            needs_semi = false;
            return node(EK::Nop, pos);
        }
        case Tok::If: needs_semi = false; return parse_if();
        case Tok::Switch: needs_semi = false; return parse_switch();
        case Tok::While: {
            next();
            auto e = node(EK::While, pos);
            e->kids.push_back(parse_expr());
            e->kids.push_back(parse_loop_body());
            finish(e);
            needs_semi = false;
            return e;
        }
        case Tok::Loop: {
            next();
            auto e = node(EK::Loop, pos);
            e->kids.push_back(parse_loop_body());
            finish(e);
            needs_semi = false;
            return e;
        }
        case Tok::Do: {
            next();
            auto e = node(EK::Do, pos);
            e->kids.push_back(parse_loop_body());
            if (accept(Tok::Until)) e->flag = true;
            else expect(Tok::While, "Expecting 'while' or 'until' after the 'do' block");
            e->kids.push_back(parse_expr());
            finish(e);
            return e;
        }
        case Tok::For: needs_semi = false; return parse_for();
        case Tok::Break:
        case Tok::Continue: {
            if (ctx_->loops == 0)
                fail(t.kind == Tok::Break ? "Break statement should only be used inside a loop"
                                          : "Continue statement should only be used inside a loop", pos);
            auto e = node(next().kind == Tok::Break ? EK::Break : EK::Continue, pos);
            if (e->kind == EK::Break && starts_expr()) e->kids.push_back(parse_expr());
            finish(e);
            return e;
        }
        case Tok::Return:
        case Tok::Throw: {
            auto e = node(next().kind == Tok::Return ? EK::Return : EK::Throw, pos);
            if (starts_expr()) {
                e->kids.push_back(parse_expr());
            } else if (e->kind == EK::Throw && ctx_->catch_slot >= 0) {
                auto v = node(EK::Local, pos);
                v->slot = ctx_->catch_slot;
                e->kids.push_back(std::move(v));
            }
            finish(e);
            return e;
        }
        case Tok::Try: {
            next();
            auto e = node(EK::Try, pos);
            e->kids.push_back(parse_block());
            expect(Tok::Catch, "Expecting 'catch' after the 'try' block");
            ScopeMark m = mark();
            if (accept(Tok::LParen)) {
                std::string name = expect_name("a variable name for the error");
                expect(Tok::RParen, "Expecting ')'");
                e->slot = declare(name, false);
            } else {
                e->slot = declare("", false);
            }
            int saved = ctx_->catch_slot;
            ctx_->catch_slot = e->slot;
            e->kids.push_back(parse_block());
            ctx_->catch_slot = saved;
            release(m);
            finish(e);
            needs_semi = false;
            return e;
        }
        case Tok::Import: {
            next();
            auto e = node(EK::Import, pos);
            e->kids.push_back(parse_expr());
            if (accept(Tok::As)) expect_ident("a module alias");
            finish(e);
            return e;
        }
        case Tok::LBrace: needs_semi = false; return parse_block();
        default: break;
        }
        ExprPtr lhs = parse_expr();
        Op op = Op::None;
        bool coalesce = false;
        switch (peek().kind) {
        case Tok::Assign: op = Op::None; break;
        case Tok::PlusAssign: op = Op::Add; break;
        case Tok::MinusAssign: op = Op::Sub; break;
        case Tok::StarAssign: op = Op::Mul; break;
        case Tok::SlashAssign: op = Op::Div; break;
        case Tok::PercentAssign: op = Op::Mod; break;
        case Tok::PowAssign: op = Op::Pow; break;
        case Tok::ShlAssign: op = Op::Shl; break;
        case Tok::ShrAssign: op = Op::Shr; break;
        case Tok::AndAssign: op = Op::BitAnd; break;
        case Tok::OrAssign: op = Op::BitOr; break;
        case Tok::XorAssign: op = Op::BitXor; break;
        case Tok::CoalesceAssign: coalesce = true; break;
        default:
            if (block_like(lhs->kind)) needs_semi = false;
            return lhs;
        }
        Position apos = next().pos;
        check_assignable(*lhs, apos);
        auto e = node(EK::Assign, apos);
        e->op = op;
        e->flag = coalesce;
        ExprPtr rhs = parse_expr();
        // `x = x + y` runs as `x += y`, as the language's optimiser rewrites it.
        if (op == Op::None && !coalesce && same_variable(*lhs, rhs) && has_assignment_form(rhs->op)) {
            e->op = rhs->op;
            rhs = std::move(rhs->kids[1]);
        }
        e->kids.push_back(std::move(lhs));
        e->kids.push_back(std::move(rhs));
        finish(e);
        return e;
    }

    static bool same_variable(const Expr& var, const ExprPtr& rhs) {
        if (rhs->kind != EK::Binary) return false;
        const Expr& a = *rhs->kids[0];
        if (a.kind != var.kind) return false;
        if (var.kind == EK::DynVar) return a.name == var.name;
        return (var.kind == EK::Local || var.kind == EK::Capture || var.kind == EK::Outer) && a.slot == var.slot;
    }
    static bool has_assignment_form(Op op) {
        switch (op) {
        case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow:
        case Op::Shl: case Op::Shr: case Op::BitAnd: case Op::BitOr: case Op::BitXor: return true;
        default: return false;
        }
    }

    void check_assignable(const Expr& target, Position pos) {
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        switch (root->kind) {
        case EK::Local:
        case EK::Capture:
        case EK::Outer:
        case EK::DynVar:
            if (root->flag) fail("Cannot assign to constant " + root->name, pos);
            return;
        case EK::This: return;
        default: fail("Cannot assign to this expression", pos);
        }
    }

    bool starts_expr() const {
        switch (peek().kind) {
        case Tok::Semi: case Tok::RBrace: case Tok::End: case Tok::Comma: case Tok::RParen: case Tok::RBracket:
            return false;
        default: return true;
        }
    }

    void parse_fn_def() {
        Position pos = expect(Tok::Fn, "Expecting 'fn'").pos;
        auto def = std::make_shared<FnDef>();
        if (peek().kind == Tok::Str && peek(1).kind == Tok::Dot) {
            def->this_type = next().text;
            next();
        } else if (peek().kind == Tok::Ident && peek(1).kind == Tok::Dot) {
            def->this_type = next().text;
            if (def->this_type == "int") def->this_type = "i64";
            else if (def->this_type == "float") def->this_type = "f64";
            next();
        }
        def->name = expect_name("a function name");
        def->pos = pos;
        expect(Tok::LParen, "Expecting '(' after the function name");
        FnCtx fctx;
        fctx.is_function = true;
        fctx.depth_limit = opts_.max_function_expr_depth;
        FnCtx* saved = ctx_;
        std::uint32_t saved_rec = recursion_;
        recursion_ = 0;
        ctx_ = &fctx;
        if (!accept(Tok::RParen)) {
            while (true) {
                std::string p = expect_name("a parameter name");
                for (const auto& q : def->params)
                    if (q == p) fail("Duplicated parameter " + p, peek().pos);
                def->params.push_back(p);
                declare(p, false);
                if (accept(Tok::RParen)) break;
                expect(Tok::Comma, "Expecting ',' between parameters");
                if (accept(Tok::RParen)) break;
            }
        }
        if (ast_->find(def->name, def->params.size(), def->this_type))
            fail("Function " + def->name + " with " + std::to_string(def->params.size()) + " parameters is already defined", pos);
        def->body = parse_block();
        def->max_slots = fctx.max_slots;
        ctx_ = saved;
        recursion_ = saved_rec;
        ast_->by_name[def->name].push_back(def.get());
        ast_->functions.push_back(std::move(def));
    }

    ExprPtr parse_if() {
        Position pos = expect(Tok::If, "Expecting 'if'").pos;
        auto e = node(EK::If, pos);
        e->kids.push_back(parse_expr());
        e->kids.push_back(parse_block());
        if (accept(Tok::Else)) {
            if (peek().kind == Tok::If) e->kids.push_back(parse_if());
            else e->kids.push_back(parse_block());
        }
        finish(e);
        return e;
    }

    ExprPtr parse_for() {
        Position pos = expect(Tok::For, "Expecting 'for'").pos;
        auto e = node(EK::For, pos);
        std::string var, index;
        if (accept(Tok::LParen)) {
            var = expect_name("a loop variable");
            expect(Tok::Comma, "Expecting ',' between the loop variable and the counter");
            index = expect_name("a counter variable");
            expect(Tok::RParen, "Expecting ')'");
        } else {
            var = expect_name("a loop variable");
        }
        expect(Tok::In, "Expecting 'in' after the loop variable");
        e->kids.push_back(parse_expr());
        ScopeMark m = mark();
        e->slot = declare(var, false);
        if (!index.empty()) e->slot2 = declare(index, false);
        e->kids.push_back(parse_loop_body());
        release(m);
        finish(e);
        return e;
    }

    Value constant_pattern(const Expr& e) {
        if (e.kind == EK::Const) return e.value;
        if (e.kind == EK::Binary && (e.op == Op::Range || e.op == Op::RangeIncl) && e.kids[0]->kind == EK::Const &&
            e.kids[1]->kind == EK::Const && e.kids[0]->value.is_int() && e.kids[1]->value.is_int())
            return Value::range(e.kids[0]->value.as_int(), e.kids[1]->value.as_int(), e.op == Op::RangeIncl);
        // array and object map literals of constants, and back-tick strings without interpolation
        if (e.kind == EK::ArrayLit) {
            Array a;
            for (const auto& k : e.kids) a.push_back(constant_pattern(*k));
            return Value(std::move(a));
        }
        if (e.kind == EK::MapLit) {
            Map m;
            for (std::size_t i = 0; i < e.kids.size(); ++i) m.insert_or_assign(e.keys[i], constant_pattern(*e.kids[i]));
            return Value(std::move(m));
        }
        if (e.kind == EK::Interp && e.kids.size() == 1 && e.kids[0]->kind == EK::Const) return e.kids[0]->value;
        fail("Switch cases must be constants", e.pos);
    }

    ExprPtr parse_switch() {
        Position pos = expect(Tok::Switch, "Expecting 'switch'").pos;
        auto e = node(EK::Switch, pos);
        e->kids.push_back(parse_expr());
        e->arms = std::make_unique<std::vector<SwitchArm>>();
        expect(Tok::LBrace, "Expecting '{' after the switch value");
        while (!accept(Tok::RBrace)) {
            if (peek().kind == Tok::End) fail("Expecting '}' to close the switch", peek().pos);
            if (e->default_arm) fail("The default case '_' must be the last", peek().pos);
            SwitchArm arm;
            bool is_default = false;
            if (peek().kind == Tok::Ident && peek().text == "_") {
                next();
                is_default = true;
            } else {
                while (true) {
                    ExprPtr p = parse_binary(136);
                    arm.patterns.push_back(constant_pattern(*p));
                    if (!accept(Tok::Pipe)) break;
                }
            }
            if (accept(Tok::If)) {
                if (is_default) fail("The default case cannot have a condition", peek().pos);
                arm.guard = parse_expr();
            }
            expect(Tok::Arrow, "Expecting '=>' after the case");
            bool block = peek().kind == Tok::LBrace;
            bool needs_semi = false;
            arm.body = block ? parse_block() : parse_statement(false, needs_semi);
            if (is_default) e->default_arm = std::move(arm.body);
            else e->arms->push_back(std::move(arm));
            if (!accept(Tok::Comma) && !block && peek().kind != Tok::RBrace)
                fail("Expecting ',' between switch cases", peek().pos);
        }
        finish(e);
        return e;
    }

    // ---- expressions
    ExprPtr parse_expr() {
        Enter guard(*this, peek().pos);
        return parse_binary(0);
    }

    static int precedence(Tok t) {
        switch (t) {
        case Tok::OrOr: case Tok::Pipe: case Tok::Caret: return 30;
        case Tok::AndAnd: case Tok::Amp: return 60;
        case Tok::Eq: case Tok::Ne: return 90;
        case Tok::In: case Tok::NotIn: return 110;
        case Tok::Lt: case Tok::Le: case Tok::Gt: case Tok::Ge: return 130;
        case Tok::DoubleQuestion: return 135;
        case Tok::Range: case Tok::RangeIncl: return 140;
        case Tok::Plus: case Tok::Minus: return 150;
        case Tok::Star: case Tok::Slash: case Tok::Percent: return 180;
        case Tok::Pow: return 190;
        case Tok::Shl: case Tok::Shr: return 210;
        default: return -1;
        }
    }

    ExprPtr parse_binary(int min_prec) {
        ExprPtr lhs = parse_unary();
        while (true) {
            Tok t = peek().kind;
            int prec = precedence(t);
            if (prec < 0 || prec < min_prec) return lhs;
            Position pos = next().pos;
            // ** is right-associative; `a..` runs to the end
            ExprPtr rhs = (t == Tok::Range || t == Tok::RangeIncl) && !starts_expr()
                              ? open_bound(pos, INT64_MAX, t)
                              : parse_binary(t == Tok::Pow ? prec : prec + 1);
            ExprPtr e;
            switch (t) {
            case Tok::OrOr: e = node(EK::Or, pos); break;
            case Tok::AndAnd: e = node(EK::And, pos); break;
            case Tok::DoubleQuestion: e = node(EK::Coalesce, pos); break;
            default: {
                e = node(EK::Binary, pos);
                switch (t) {
                case Tok::Pipe: e->op = Op::BitOr; break;
                case Tok::Caret: e->op = Op::BitXor; break;
                case Tok::Amp: e->op = Op::BitAnd; break;
                case Tok::Eq: e->op = Op::Eq; break;
                case Tok::Ne: e->op = Op::Ne; break;
                case Tok::In: e->op = Op::In; break;
                case Tok::NotIn: e->op = Op::NotIn; break;
                case Tok::Lt: e->op = Op::Lt; break;
                case Tok::Le: e->op = Op::Le; break;
                case Tok::Gt: e->op = Op::Gt; break;
                case Tok::Ge: e->op = Op::Ge; break;
                case Tok::Range: e->op = Op::Range; break;
                case Tok::RangeIncl: e->op = Op::RangeIncl; break;
                case Tok::Plus: e->op = Op::Add; break;
                case Tok::Minus: e->op = Op::Sub; break;
                case Tok::Star: e->op = Op::Mul; break;
                case Tok::Slash: e->op = Op::Div; break;
                case Tok::Percent: e->op = Op::Mod; break;
                case Tok::Pow: e->op = Op::Pow; break;
                case Tok::Shl: e->op = Op::Shl; break;
                case Tok::Shr: e->op = Op::Shr; break;
                default: break;
                }
            }
            }
            e->kids.push_back(std::move(lhs));
            e->kids.push_back(std::move(rhs));
            finish(e);
            lhs = fold(std::move(e));
        }
    }

    // An operator on two constants is worked while compiling, as the language's optimiser does.
    static ExprPtr fold(ExprPtr e) {
        if (e->kind != EK::Binary || e->kids[0]->kind != EK::Const || e->kids[1]->kind != EK::Const) return e;
        std::optional<Value> v = fold_constants(e->op, e->kids[0]->value, e->kids[1]->value);
        if (!v) return e;
        auto c = node(EK::Const, e->pos);
        c->value = std::move(*v);
        c->depth = e->depth;  // the nesting was read all the same
        return c;
    }

    // A list or map of constants is a constant.
    static ExprPtr fold_literal(ExprPtr e) {
        for (const auto& k : e->kids)
            if (k->kind != EK::Const) return e;
        auto c = node(EK::Const, e->pos);
        if (e->kind == EK::ArrayLit) {
            Array a;
            for (auto& k : e->kids) a.push_back(k->value);
            c->value = Value(std::move(a));
        } else {
            Map m;
            for (std::size_t i = 0; i < e->kids.size(); ++i) m.insert_or_assign(e->keys[i], e->kids[i]->value);
            c->value = Value(std::move(m));
        }
        return c;
    }

    // The missing end of an open range: `..b` starts at 0, `a..` runs to the end.
    ExprPtr open_bound(Position pos, std::int64_t v, Tok& op) {
        auto e = node(EK::Const, pos);
        e->value = Value(v);
        e->flag = true;
        if (v == INT64_MAX) op = Tok::Range;
        return e;
    }

    ExprPtr parse_unary() {
        Enter guard(*this, peek().pos);
        const Token& t = peek();
        Position pos = t.pos;
        if (t.kind == Tok::Range || t.kind == Tok::RangeIncl) {
            Tok k = next().kind;
            auto e = node(EK::Binary, pos);
            e->kids.push_back(open_bound(pos, 0, k));
            if (starts_expr()) {
                e->op = k == Tok::RangeIncl ? Op::RangeIncl : Op::Range;
                e->kids.push_back(parse_binary(141));
            } else {
                e->op = Op::Range;
                e->kids.push_back(open_bound(pos, INT64_MAX, k));
            }
            finish(e);
            return e;
        }
        if (t.kind == Tok::Minus || t.kind == Tok::Plus || t.kind == Tok::Bang) {
            Tok k = next().kind;
            ExprPtr operand = parse_unary();
            if (k == Tok::Minus && operand->kind == EK::Const) {
                if (operand->value.is_int() && operand->value.as_int() != INT64_MIN) {
                    operand->value = Value(-operand->value.as_int());
                    return operand;
                }
                if (operand->value.is_float()) {
                    operand->value = Value(-operand->value.as_float());
                    return operand;
                }
            }
            auto e = node(k == Tok::Minus ? EK::Neg : k == Tok::Plus ? EK::Plus : EK::Not, pos);
            e->kids.push_back(std::move(operand));
            finish(e);
            return e;
        }
        return parse_postfix(parse_primary());
    }

    std::vector<ExprPtr> parse_args(Tok close) {
        std::vector<ExprPtr> args;
        if (accept(close)) return args;
        while (true) {
            args.push_back(parse_expr());
            if (accept(close)) return args;
            expect(Tok::Comma, close == Tok::RParen ? "Expecting ',' or ')' in the argument list"
                                                    : "Expecting ',' or ']' in the list");
            if (accept(close)) return args;
        }
    }

    static Special special_of(const std::string& name, bool method) {
        if (method) {
            if (name == "call") return Special::Call;
            if (name == "curry") return Special::Curry;
            if (name == "is_shared") return Special::IsShared;
            return Special::None;
        }
        if (name == "eval") return Special::Eval;
        if (name == "is_def_var") return Special::IsDefVar;
        if (name == "is_def_fn") return Special::IsDefFn;
        if (name == "Fn") return Special::MakeFnPtr;
        if (name == "call") return Special::Call;
        if (name == "curry") return Special::Curry;
        if (name == "is_shared") return Special::IsShared;
        return Special::None;
    }

    // Marks the links of a chain from its first `?.` or `?[` on, and its last link, so that a
    // unit before a `?` ends the whole chain.
    static void mark_chain(Expr& end) {
        bool safe = false;
        std::vector<Expr*> links;
        for (Expr* e = &end; e->kind == EK::Prop || e->kind == EK::Index || e->kind == EK::MethodCall; e = e->kids[0].get()) {
            links.push_back(e);
            if (e->flag) safe = true;
        }
        if (!safe) return;
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            if ((*it)->flag) safe = false;  // from the first safe link on
            if (!safe) (*it)->chain = 1;
        }
        end.chain = 2;
    }

    ExprPtr parse_postfix(ExprPtr lhs) {
        ExprPtr chain = parse_links(std::move(lhs));
        mark_chain(*chain);
        return chain;
    }

    ExprPtr parse_links(ExprPtr lhs) {
        while (true) {
            const Token& t = peek();
            Position pos = t.pos;
            if (t.kind == Tok::Dot || t.kind == Tok::QDot) {
                bool safe = next().kind == Tok::QDot;
                pos = peek().pos;  // the language places a property or method at its name
                std::string name = expect_ident("a property or method name after '.'");
                if (peek().kind == Tok::LParen) {
                    next();
                    auto e = node(EK::MethodCall, pos);
                    e->flag = safe;
                    e->name = name;
                    e->special = special_of(name, true);
                    e->kids.push_back(std::move(lhs));
                    for (auto& a : parse_args(Tok::RParen)) e->kids.push_back(std::move(a));
                    finish(e);
                    lhs = std::move(e);
                } else {
                    auto e = node(EK::Prop, pos);
                    e->flag = safe;
                    e->name = name;
                    e->kids.push_back(std::move(lhs));
                    finish(e);
                    lhs = std::move(e);
                }
            } else if (t.kind == Tok::LBracket || t.kind == Tok::QBracket) {
                bool safe = next().kind == Tok::QBracket;
                auto e = node(EK::Index, pos);
                e->flag = safe;
                e->kids.push_back(std::move(lhs));
                e->kids.push_back(parse_expr());
                expect(Tok::RBracket, "Expecting ']' to close the index");
                finish(e);
                lhs = std::move(e);
            } else {
                return lhs;
            }
        }
    }

    ExprPtr parse_closure(Position pos) {
        std::vector<std::string> params;
        if (!accept(Tok::OrOr)) {
            expect(Tok::Pipe, "Expecting '|'");
            if (!accept(Tok::Pipe)) {
                while (true) {
                    params.push_back(expect_name("a parameter name"));
                    if (accept(Tok::Pipe)) break;
                    expect(Tok::Comma, "Expecting ',' or '|' in the closure parameters");
                }
            }
        }
        auto def = std::make_shared<FnDef>();
        def->name = "anon$" + std::to_string(++anon_count_);
        def->pos = pos;
        def->params = params;
        FnCtx cctx;
        cctx.parent = ctx_;
        cctx.closure = true;
        cctx.is_function = true;
        cctx.depth_limit = ctx_->depth_limit;
        FnCtx* saved = ctx_;
        ctx_ = &cctx;
        for (const auto& p : params) declare(p, false);
        bool needs_semi = false;
        ExprPtr body = parse_statement(false, needs_semi);  // `|a| this += a` is a closure too
        ctx_ = saved;
        def->body = std::move(body);
        def->max_slots = cctx.max_slots;
        def->capture_count = static_cast<int>(cctx.captures.size());
        auto e = node(EK::Closure, pos);
        for (const Capture& c : cctx.captures) e->capture_sources.push_back(c.source);
        e->depth = static_cast<std::uint16_t>(def->body->depth + 1);
        e->closure = std::move(def);
        return e;
    }

    ExprPtr parse_interp(const Token& t) {
        auto e = node(EK::Interp, t.pos);
        for (const InterpPart& part : t.parts) {
            if (!part.is_expr) {
                auto c = node(EK::Const, t.pos);
                c->value = Value(part.text);
                e->kids.push_back(std::move(c));
                continue;
            }
            auto toks = tokenize(part.text, part.pos);
            if (!toks) throw ParseError{toks.error()};
            std::vector<Token> saved = std::move(toks_);
            std::size_t saved_at = at_;
            toks_ = std::move(*toks);
            at_ = 0;
            // `${...}` holds a block of statements; its last value is what is written.
            auto inner = node(EK::Block, part.pos);
            ScopeMark m = mark();
            while (peek().kind != Tok::End) {
                if (accept(Tok::Semi)) continue;
                bool needs_semi = false;
                inner->kids.push_back(parse_statement(false, needs_semi));
                if (needs_semi && peek().kind != Tok::End) expect(Tok::Semi, "Expecting ';' to terminate this statement");
            }
            release(m);
            finish(inner);
            toks_ = std::move(saved);
            at_ = saved_at;
            // A lone expression needs no block around it.
            if (inner->kids.size() == 1 && inner->kids[0]->kind != EK::Let) e->kids.push_back(std::move(inner->kids[0]));
            else e->kids.push_back(std::move(inner));
        }
        finish(e);
        return e;
    }

    ExprPtr parse_primary() {
        Enter guard(*this, peek().pos);
        const Token& t = peek();
        Position pos = t.pos;
        switch (t.kind) {
        case Tok::Int: {
            auto e = node(EK::Const, pos);
            e->value = Value(next().int_value);
            return e;
        }
        case Tok::Float: {
            auto e = node(EK::Const, pos);
            e->value = Value(next().float_value);
            return e;
        }
        case Tok::Str: {
            auto e = node(EK::Const, pos);
            e->value = Value(next().text);
            return e;
        }
        case Tok::Char: {
            auto e = node(EK::Const, pos);
            e->value = Value::character(static_cast<char32_t>(next().int_value));
            return e;
        }
        case Tok::Interp: {
            Token tok = next();
            return parse_interp(tok);
        }
        case Tok::True:
        case Tok::False: {
            auto e = node(EK::Const, pos);
            e->value = Value(next().kind == Tok::True);
            return e;
        }
        case Tok::LParen: {
            next();
            if (peek().kind == Tok::RParen) {
                // `()` is the unit value; parentheses with nothing but space between hold no expression
                if (peek().pos.line != pos.line || peek().pos.column != pos.column + 1)
                    fail("Expecting an expression inside the parentheses", peek().pos);
                next();
                return node(EK::Const, pos);
            }
            ExprPtr inner = parse_expr();
            expect(Tok::RParen, "Expecting ')' to close the parenthesis");
            return inner;
        }
        case Tok::LBracket: {
            next();
            auto e = node(EK::ArrayLit, pos);
            e->kids = parse_args(Tok::RBracket);
            finish(e);
            return fold_literal(std::move(e));
        }
        case Tok::MapStart: {
            next();
            auto e = node(EK::MapLit, pos);
            while (!accept(Tok::RBrace)) {
                std::string key;
                if (peek().kind == Tok::Ident || peek().kind == Tok::Str) {
                    key = next().text;
                } else if (peek().kind == Tok::Interp && peek().parts.size() == 1 && !peek().parts[0].is_expr) {
                    key = next().parts[0].text;
                } else {
                    fail("Expecting a property name in the object map", peek().pos);
                }
                for (const auto& k : e->keys)
                    if (k == key) fail("Duplicated property " + key + " in the object map", pos);
                expect(Tok::Colon, "Expecting ':' after the property name");
                e->keys.push_back(std::move(key));
                e->kids.push_back(parse_expr());
                if (accept(Tok::RBrace)) break;
                expect(Tok::Comma, "Expecting ',' or '}' in the object map");
            }
            finish(e);
            return fold_literal(std::move(e));
        }
        case Tok::LBrace: {
            // `{ x }` with one expression is that expression
            ExprPtr block = parse_block();
            if (block->kids.size() == 1 && !block_like(block->kids[0]->kind) && !statement_only(block->kids[0]->kind))
                return std::move(block->kids[0]);
            return block;
        }
        case Tok::If: return parse_if();
        case Tok::Switch: return parse_switch();
        case Tok::Loop:
        case Tok::While:
        case Tok::For:
        case Tok::Do:
        case Tok::Break:  // `x ?? break 42`, `=> break count`: these end the expression they stand in
        case Tok::Continue:
        case Tok::Return:
        case Tok::Throw: {
            bool needs_semi = false;
            return parse_statement(false, needs_semi);
        }
        case Tok::Pipe:
        case Tok::OrOr: return parse_closure(pos);
        case Tok::This: {
            next();
            if (!ctx_->is_function) fail("'this' can only be used in functions", pos);
            return node(EK::This, pos);
        }
        case Tok::Global: {
            next();
            expect(Tok::DoubleColon, "Expecting '::' after 'global'");
            auto e = node(EK::GlobalVar, pos);
            e->name = expect_ident("a constant name after 'global::'");
            return e;
        }
        case Tok::Ident: {
            if (reserved_word(t.text) || (keyword_function(t.text) && peek(1).kind != Tok::LParen &&
                                          !(peek(1).kind == Tok::Bang && peek(2).kind == Tok::LParen)))
                fail("'" + t.text + "' is a reserved keyword", pos);
            std::string name = next().text;
            if (peek().kind == Tok::DoubleColon) fail("Module " + name + " is not available", pos);
            const bool in_caller_scope = peek().kind == Tok::Bang && peek(1).kind == Tok::LParen;
            if (in_caller_scope) next();
            if (peek().kind == Tok::LParen) {
                next();
                auto e = node(EK::Call, pos);
                if (in_caller_scope) {
                    e->flag = true;
                    e->visible = visible_names();
                }
                e->name = name;
                e->special = special_of(name, false);
                e->kids = parse_args(Tok::RParen);
                // `Fn("name")` is a constant pointer
                if (e->special == Special::MakeFnPtr && e->kids.size() == 1 && e->kids[0]->kind == EK::Const &&
                    e->kids[0]->value.is_string() && valid_function_name(e->kids[0]->value.as_string())) {
                    auto c = node(EK::Const, pos);
                    FnPtr fp;
                    fp.name = e->kids[0]->value.as_string();
                    c->value = Value(std::move(fp));
                    return c;
                }
                if (e->special == Special::Eval || e->special == Special::IsDefVar) e->visible = visible_names();
                // A variable of that name holding a function pointer may be called like a function.
                if (e->special == Special::None) {
                    for (auto it = ctx_->names.rbegin(); it != ctx_->names.rend(); ++it)
                        if (it->name == name) {
                            e->slot = it->slot;
                            break;
                        }
                }
                finish(e);
                calls_.push_back(e.get());
                return e;
            }
            return var_node(name, pos);
        }
        case Tok::End: fail("Script is incomplete", pos);
        default:
            fail("Unexpected '" + std::string(token_text(t.kind)) + "'", pos);
        }
    }
};

}  // namespace

Result<std::shared_ptr<AstData>> parse_script(std::string_view text, std::string source, const CompileOptions& opts) {
    auto toks = tokenize(text);
    if (!toks) return std::unexpected(toks.error());
    try {
        Parser p(std::move(*toks), opts);
        return p.parse_all(std::move(source));
    } catch (ParseError& e) {
        return std::unexpected(std::move(e.error));
    }
}

}  // namespace rhai
