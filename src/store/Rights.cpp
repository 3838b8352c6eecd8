/*
 * Turns what the server grants the login into a role to show and a check to pass before an action.
 * Both paths ask for the engine first: on the files the default Role stands and the check returns
 * at once. On the server, the role comes from the login's privileges, while the check looks up the
 * tables and privileges listed for that one action, and throws if they are lacking. No answer is
 * kept here between calls.
 */
#include "store/Rights.h"

#include "base/DbError.h"
#include "store/Engine.h"
#include "store/pg/ServerRights.h"

namespace rights {

namespace {

bool onServer() {
    return db::engine() == db::Engine::Postgres;
}

} // namespace

QString name(Right r) {
    switch (r) {
    case Right::EmptyTables:
        return QStringLiteral("清空数据表");
    case Right::ClearScores:
        return QStringLiteral("清除成绩");
    case Right::ImportScores:
        return QStringLiteral("导入成绩");
    case Right::BuildMakeup:
        return QStringLiteral("生成补考表");
    case Right::ReplaceMakeup:
        return QStringLiteral("替换补考表");
    case Right::Restore:
        return QStringLiteral("恢复数据");
    case Right::Compact:
        return QStringLiteral("压缩数据库");
    }
    return {};
}

Role current() {
    Role role;
    if (!onServer())
        return role;
    const server::Privileges p = server::privileges();
    role.server = true;
    role.user = p.user;
    role.admin = p.empty;
    // The order decides: a login that may both empty and insert is 管理员, one that may only insert
    // 录入员, one with neither 只读用户.
    role.word = p.empty ? QStringLiteral("管理员") : p.insert ? QStringLiteral("录入员") : QStringLiteral("只读用户");
    return role;
}

QString describe(const Role& role) {
    if (!role.server)
        return {};
    return QStringLiteral("数据库用户“%1”（%2）").arg(role.user, role.word);
}

void require(Right r) {
    if (!onServer())
        return;
    // Starts as false, so on the server a Right without a case below is refused, not let through.
    bool holds = false;
    switch (r) {
    case Right::EmptyTables:
        holds = server::holds({QStringLiteral("学生表"), QStringLiteral("顺序号")}, {QStringLiteral("TRUNCATE")});
        break;
    case Right::ClearScores:
        holds = server::holds({QStringLiteral("成绩表")}, {QStringLiteral("TRUNCATE"), QStringLiteral("DELETE")});
        break;
    case Right::ImportScores:
        holds = server::holds({QStringLiteral("成绩表")}, {QStringLiteral("INSERT")});
        break;
    case Right::BuildMakeup:
        holds = server::holds({QStringLiteral("补考表")}, {QStringLiteral("INSERT")});
        break;
    case Right::ReplaceMakeup:
        holds = server::holds({QStringLiteral("补考表")},
                              {QStringLiteral("TRUNCATE"), QStringLiteral("DELETE"), QStringLiteral("INSERT")});
        break;
    case Right::Restore:
        holds = server::holds({QStringLiteral("学生表"), QStringLiteral("顺序号"), QStringLiteral("补考表"),
                               QStringLiteral("成绩表")},
                              {QStringLiteral("TRUNCATE"), QStringLiteral("DELETE"), QStringLiteral("INSERT")});
        break;
    case Right::Compact:
        // Goes by ownership, not by a table privilege, as compactAll does when it checks each
        // table's owner.
        holds = server::privileges().owner;
        break;
    }
    if (holds)
        return;
    // Read only once the action is refused, to name the user and role in the message.
    const Role role = current();
    throw DbError(QStringLiteral("没有“%1”的权限：数据库服务器%2上的数据库用户“%3”是%4，这项操作只有管理员可以做。没有做任何改动。")
                      .arg(name(r), db::serverSettings().describe(), role.user, role.word),
                  DbError::Kind::NoRight);
}

} // namespace rights
