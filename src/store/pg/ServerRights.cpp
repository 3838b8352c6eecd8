/*
 * Installs the change record, the deletion guard and the role grants on the server, and answers
 * what the current login may do. ensure() first asks the catalog one question; only a login with
 * the table owner's rights that finds something missing or outdated goes on to run kRecord, the
 * version mark, the ownership changes and the grants, all in one transaction. From then on the
 * server's own statement triggers write 学生表_历史 and refuse too wide a DELETE, with no call from
 * here. privileges() and holds() only read the catalog.
 */
#include "store/pg/ServerRights.h"

#include "store/pg/PgCalls.h"

namespace rights::server {

namespace {

using namespace pgcalls;

// The version of the set-up below: a program with a newer one sets it up again.
const QByteArray kVersion = "xcbm 3";

// ensure() hands these to the administrator role, and the sequences owned by their columns change
// owner with them. 学生表_历史 is created by kRecord, so that has to run first.
const char* const kTables[] = {"学生表", "顺序号", "补考表", "成绩表", "籍贯对照表", "学生表_历史"};

// The record of changes: one row per candidate row inserted, changed or deleted, with the time, the
// database user and the desk's host (the program names it at connecting; otherwise the address).
// The picture is kept as its digest. A statement that adds or deletes many rows at once (an import,
// 清空数据库, a restore) is one row holding every key and number it touched: row by row it doubled
// an import's time; a clear and a restore have their automatic backup. No sequence numbers the
// rows: a trigger's nextval would become the session's lastval(), which an insert of the
// candidates' grid reads its new key from.
const char* const kRecord[] = {
    R"(CREATE TABLE IF NOT EXISTS "学生表_历史" (
        "时间" timestamptz NOT NULL DEFAULT clock_timestamp(),
        "用户" text NOT NULL,
        "主机" text,
        "操作" text NOT NULL,
        "序号" bigint,
        "学业水平测试号" text,
        "原学业水平测试号" text,
        "原值" jsonb,
        "新值" jsonb))",
    R"(ALTER TABLE "学生表_历史" ADD COLUMN IF NOT EXISTS "序号们" bigint[])",
    R"(ALTER TABLE "学生表_历史" ADD COLUMN IF NOT EXISTS "测试号们" text[])",
    R"(CREATE INDEX IF NOT EXISTS "学生表_历史_成批" ON "学生表_历史" ("时间") WHERE "测试号们" IS NOT NULL)",
    R"(CREATE INDEX IF NOT EXISTS "学生表_历史_测试号" ON "学生表_历史" ("学业水平测试号"))",
    // Only changes and deletions have an earlier number: an import's rows add nothing to this index.
    R"(DROP INDEX IF EXISTS "学生表_历史_原测试号")",
    R"(CREATE INDEX "学生表_历史_原测试号" ON "学生表_历史" ("原学业水平测试号") WHERE "原学业水平测试号" IS NOT NULL)",
    R"(CREATE OR REPLACE FUNCTION "学生表_记录值"(j jsonb) RETURNS jsonb LANGUAGE sql IMMUTABLE
        SET search_path = pg_catalog AS $f$
        SELECT CASE WHEN j ->> '电子照片' IS NULL THEN j
                    ELSE (j - '电子照片') || jsonb_build_object('电子照片', md5(j ->> '电子照片')) END
        $f$)",
    R"(CREATE OR REPLACE FUNCTION "学生表_记录"() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
        SET search_path = pg_catalog, public AS $f$
        DECLARE
            h text := coalesce(nullif(current_setting('xcbm.host', true), ''), host(inet_client_addr()), 'local');
            many boolean;
        BEGIN
            IF TG_OP = 'INSERT' THEN
                SELECT count(*) > 100 INTO many FROM "新行";
            ELSIF TG_OP = 'DELETE' THEN
                SELECT count(*) > 100 INTO many FROM "旧行";
            END IF;
            IF many AND TG_OP = 'INSERT' THEN
                INSERT INTO public."学生表_历史" ("用户", "主机", "操作", "序号们", "测试号们", "新值")
                SELECT session_user, h, '成批新增', array_agg(n."序号" ORDER BY n."序号"),
                       array_agg(n."学业水平测试号" ORDER BY n."序号"), jsonb_build_object('行数', count(*))
                FROM "新行" n;
            ELSIF many THEN
                INSERT INTO public."学生表_历史" ("用户", "主机", "操作", "序号们", "测试号们", "原值")
                SELECT session_user, h, '成批删除', array_agg(o."序号" ORDER BY o."序号"),
                       array_agg(o."学业水平测试号" ORDER BY o."序号"), jsonb_build_object('行数', count(*))
                FROM "旧行" o;
            ELSIF TG_OP = 'INSERT' THEN
                -- A new row's values are the row itself until it changes: who it is suffices here, and an
                -- import of a county pays for no more (a change keeps both values whole).
                INSERT INTO public."学生表_历史" ("用户", "主机", "操作", "序号", "学业水平测试号", "新值")
                SELECT session_user, h, '新增', n."序号", n."学业水平测试号",
                       jsonb_build_object('姓名', n."姓名", '身份证号', n."身份证号", '班级', n."班级")
                FROM "新行" n;
            ELSIF TG_OP = 'UPDATE' THEN
                INSERT INTO public."学生表_历史"
                    ("用户", "主机", "操作", "序号", "学业水平测试号", "原学业水平测试号", "原值", "新值")
                SELECT session_user, h,
                       CASE WHEN o."序号" IS NULL THEN '新增' WHEN n."序号" IS NULL THEN '删除' ELSE '修改' END,
                       coalesce(n."序号", o."序号"), n."学业水平测试号", o."学业水平测试号",
                       public."学生表_记录值"(to_jsonb(o)), public."学生表_记录值"(to_jsonb(n))
                FROM "旧行" o FULL JOIN "新行" n ON n."序号" = o."序号"
                WHERE to_jsonb(o) IS DISTINCT FROM to_jsonb(n);
            ELSE
                INSERT INTO public."学生表_历史" ("用户", "主机", "操作", "序号", "原学业水平测试号", "原值")
                SELECT session_user, h, '删除', o."序号", o."学业水平测试号", public."学生表_记录值"(to_jsonb(o))
                FROM "旧行" o;
            END IF;
            RETURN NULL;
        END
        $f$)",
    // A login without the right to empty a table deletes one candidate (or one pool row) a statement.
    R"(CREATE OR REPLACE FUNCTION "整表删除检查"() RETURNS trigger LANGUAGE plpgsql
        SET search_path = pg_catalog, public AS $f$
        DECLARE
            n bigint;
        BEGIN
            IF has_table_privilege(TG_RELID, 'TRUNCATE') THEN
                RETURN NULL;
            END IF;
            IF TG_TABLE_NAME = '学生表' THEN
                SELECT count(DISTINCT coalesce("学业水平测试号", '')) INTO n FROM "旧行";
            ELSE
                SELECT count(*) INTO n FROM "旧行";
            END IF;
            IF n > 1 THEN
                RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
                    MESSAGE = format('没有“清空数据表”的权限：数据库用户“%s”一次只能删除%s中的%s，没有删除任何记录。',
                                     session_user, TG_TABLE_NAME,
                                     CASE WHEN TG_TABLE_NAME = '学生表' THEN '一个考生' ELSE '一条记录' END);
            END IF;
            RETURN NULL;
        END
        $f$)",
    R"(DROP TRIGGER IF EXISTS "学生表_记录_新增" ON "学生表")",
    R"(DROP TRIGGER IF EXISTS "学生表_记录_修改" ON "学生表")",
    R"(DROP TRIGGER IF EXISTS "学生表_记录_删除" ON "学生表")",
    R"(DROP TRIGGER IF EXISTS "学生表_整表删除检查" ON "学生表")",
    R"(DROP TRIGGER IF EXISTS "顺序号_整表删除检查" ON "顺序号")",
    R"(CREATE TRIGGER "学生表_记录_新增" AFTER INSERT ON "学生表" REFERENCING NEW TABLE AS "新行"
        FOR EACH STATEMENT EXECUTE FUNCTION "学生表_记录"())",
    R"(CREATE TRIGGER "学生表_记录_修改" AFTER UPDATE ON "学生表" REFERENCING OLD TABLE AS "旧行" NEW TABLE AS "新行"
        FOR EACH STATEMENT EXECUTE FUNCTION "学生表_记录"())",
    R"(CREATE TRIGGER "学生表_记录_删除" AFTER DELETE ON "学生表" REFERENCING OLD TABLE AS "旧行"
        FOR EACH STATEMENT EXECUTE FUNCTION "学生表_记录"())",
    R"(CREATE TRIGGER "学生表_整表删除检查" AFTER DELETE ON "学生表" REFERENCING OLD TABLE AS "旧行"
        FOR EACH STATEMENT EXECUTE FUNCTION "整表删除检查"())",
    R"(CREATE TRIGGER "顺序号_整表删除检查" AFTER DELETE ON "顺序号" REFERENCING OLD TABLE AS "旧行"
        FOR EACH STATEMENT EXECUTE FUNCTION "整表删除检查"())",
    R"(REVOKE ALL ON FUNCTION "学生表_记录"() FROM PUBLIC)",
};

// Signatures with argument types, as ALTER FUNCTION takes them. 学生表_记录 is SECURITY DEFINER and so
// writes the record with its owner's rights, while session_user still names the login. 整表删除检查 must
// stay without it: has_table_privilege there has to test the login that deletes, not the owner.
// For 学生表 it counts distinct numbers, so three rows sharing one number count as 1 and pass, while
// two numbers count as 2 and raise, which undoes the whole statement.
const char* const kFunctions[] = {R"("学生表_记录值"(jsonb))", R"("学生表_记录"())", R"("整表删除检查"())"};

} // namespace

void ensure() {
    onServer([] {
        PGconn* c = connection();
        Result roles;
        // quote_ident returns names ready to splice into SQL: for a database abc the row is
        // abc_admin, t or f, abc_desk, t or f. to_regrole gives null instead of an error for an
        // unknown role.
        run(c, roles,
            "select quote_ident(current_database() || '_admin'), to_regrole(quote_ident(current_database() || "
            "'_admin')) is not null, quote_ident(current_database() || '_desk'), to_regrole(quote_ident("
            "current_database() || '_desk')) is not null");
        const QByteArray admin = roles.text(0, 0).toUtf8(), desk = roles.text(0, 2).toUtf8();
        const bool hasAdmin = roles.text(0, 1) == QLatin1String("t"), hasDesk = roles.text(0, 3) == QLatin1String("t");
        // One question at every start of every desk: whether this login owns the tables and finds the
        // set-up missing or older.
        const QString needed = value(
            c,
            "select pg_has_role(c.relowner, 'USAGE') and ("
            "coalesce(obj_description(to_regprocedure('\"学生表_记录\"()'), 'pg_proc'), '') <> $1 "
            "or ($2 and c.relowner <> to_regrole($3)::oid) "
            "or ($4 and not has_table_privilege(to_regrole($5)::oid, c.oid, 'INSERT'))) "
            "from pg_class c where c.oid = to_regclass('\"学生表\"')",
            {kVersion, hasAdmin ? "true" : "false", admin, hasDesk ? "true" : "false", desk});
        // An owner's login goes on in three cases: the trigger function's comment differs from
        // kVersion (a missing function counts as an empty comment), the administrator role exists
        // but does not own 学生表, or the desk role exists but cannot insert there. A role created
        // after the first set-up therefore gets its share at a later start.
        if (needed != QLatin1String("t"))
            return;
        Transaction t(c, "BEGIN");
        // Two administrators starting together take turns; the lock lasts until the transaction
        // ends. The question above was asked before the lock, so the one that waited runs the
        // set-up again, and every statement below must bear repeating.
        command(c, "select pg_advisory_xact_lock(1130, 0)");
        // The order matters: the table before its added columns and indexes, the functions before
        // the triggers that call them, each trigger dropped before it is created. Within the
        // transaction no other session sees 学生表 without its triggers. An INSERT of 100 rows
        // records 100 rows, one of 101 a single row with arrays of 101 keys. An UPDATE leaves many
        // null and is recorded row by row, skipping unchanged rows; a 序号 changed from 5 to 9 shows
        // as one 删除 and one 新增.
        for (const char* s : kRecord)
            command(c, s);
        // The mark commits together with the set-up, so it is never there without it. Raise
        // kVersion whenever a statement in kRecord changes, or servers already set up keep the old
        // objects. The text is spliced into a literal and must hold no single quote.
        command(c, "COMMENT ON FUNCTION \"学生表_记录\"() IS '" + kVersion + "'");
        if (hasAdmin) {
            for (const char* table : kTables)
                command(c, "ALTER TABLE " + ident(QString::fromUtf8(table)) + " OWNER TO " + admin);
            for (const char* f : kFunctions)
                command(c, QByteArray("ALTER FUNCTION ") + f + " OWNER TO " + admin);
        }
        if (hasDesk) {
            // A desk adds and changes candidates and the pool, reads the rest and runs the checks.
            command(c, "GRANT SELECT, INSERT, UPDATE, DELETE ON \"学生表\", \"顺序号\" TO " + desk);
            // Reading is enough for 学生表_历史, since the trigger writes it with its owner's rights.
            // TRUNCATE is not among the desk's grants, and its absence is what puts a login under
            // the one-candidate guard.
            command(c, "GRANT SELECT ON \"补考表\", \"成绩表\", \"籍贯对照表\", \"学生表_历史\" TO " + desk);
            for (const char* table : {"学生表", "顺序号", "补考表", "成绩表"}) {
                // The first argument is parsed as an identifier and needs the quotes from ident();
                // the second is a plain column name. The result is already quoted and
                // schema-qualified, so it goes into the GRANT unchanged.
                const QString seq =
                    value(c, "select pg_get_serial_sequence($1, '序号')", {ident(QString::fromUtf8(table))});
                // 序号 has no sequence of its own in this table, so there is nothing to grant.
                if (seq.isEmpty())
                    continue;
                // Inserting draws a key with nextval, which USAGE allows; for the two tables a
                // desk only reads, SELECT lets it see the sequence's position.
                const bool adds = qstrcmp(table, "学生表") == 0 || qstrcmp(table, "顺序号") == 0;
                command(c, QByteArray(adds ? "GRANT USAGE, SELECT ON SEQUENCE " : "GRANT SELECT ON SEQUENCE ") +
                               seq.toUtf8() + " TO " + desk);
            }
        }
        t.commit();
    });
}

// While the tables do not exist, to_regclass is null and each answer falls back to whether the
// login has the database owner's rights, so an owner can start on an empty database. empty needs
// TRUNCATE on both tables: holding it on 学生表 alone gives false.
Privileges privileges() {
    return onServer([] {
        PGconn* c = connection();
        Result r;
        run(c, r,
            "with t as (select to_regclass('\"学生表\"') as s, to_regclass('\"顺序号\"') as p), "
            "d as (select pg_has_role(datdba, 'USAGE') as owner from pg_database where datname = current_database()) "
            "select current_user, "
            "coalesce((select pg_has_role(relowner, 'USAGE') from pg_class where oid = t.s), d.owner), "
            "coalesce(has_table_privilege(t.s, 'TRUNCATE') and has_table_privilege(t.p, 'TRUNCATE'), d.owner), "
            "coalesce(has_table_privilege(t.s, 'INSERT'), d.owner) from t, d");
        Privileges p;
        p.user = r.text(0, 0);
        p.owner = r.text(0, 1) == QLatin1String("t");
        p.empty = r.text(0, 2) == QLatin1String("t");
        p.insert = r.text(0, 3) == QLatin1String("t");
        return p;
    });
}

// Asks about all pairs in one query. A table that does not exist counts as not held, and with
// either list empty the bare "select true" remains and the answer is true.
bool holds(const QStringList& tables, const QStringList& privileges) {
    return onServer([&] {
        QByteArray sql = "select true";
        QList<QByteArray> params;
        for (const QString& t : tables)
            for (const QString& p : privileges) {
                // Both values are appended before the placeholders are numbered: the first pair
                // becomes $1 and $2, the second $3 and $4.
                params << ident(t) << p.toUtf8();
                sql += QByteArray(" and coalesce(has_table_privilege(to_regclass($") + QByteArray::number(params.size() - 1) +
                       "), $" + QByteArray::number(params.size()) + "), false)";
            }
        return value(connection(), sql, params) == QLatin1String("t");
    });
}

} // namespace rights::server
