/*
 * Finds the holder of the XEmbed tray selection on Qt's default screen and names its program.
 * window() and programName() both ask the server anew through ownerOn. programName() then maps the
 * owner window to a local process id through the X-Resource extension and reads the name from
 * /proc. turnsIconsIntoItems() compares that name with two known trays.
 */
#include "platform/x11/X11TrayOwner.h"

#include "platform/x11/X11QtConnection.h"

#include <QFile>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace qv {

namespace {

// Returns None when the atom cannot be had or the owner reply fails.
xcb_window_t ownerOn(xcb_connection_t* connection)
{
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(X11QtConnection::defaultScreen());
    const xcb_atom_t selection = X11QtConnection::atom(connection, name.constData());
    if (selection == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_WINDOW_NONE;
    std::free(reply);
    return owner;
}

// The local process that made the window; 0 when the server does not know it.
quint32 processOf(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present)
        return 0;
    // Asks only for the local process id of the client that created the window.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* reply =
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr);
    if (!reply)
        return 0;
    quint32 pid = 0;
    // The first value that carries the PID mask and holds at least one 32-bit item gives the
    // answer.
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1) {
            pid = *xcb_res_client_id_value_value(it.data);
            break;
        }
    }
    std::free(reply);
    return pid;
}

} // namespace

std::uint32_t X11TrayOwner::window()
{
    xcb_connection_t* connection = X11QtConnection::get();
    return connection ? ownerOn(connection) : XCB_WINDOW_NONE;
}

QString X11TrayOwner::programName()
{
    xcb_connection_t* connection = X11QtConnection::get();
    if (!connection)
        return {};
    const xcb_window_t owner = ownerOn(connection);
    if (owner == XCB_WINDOW_NONE)
        return {};
    const quint32 pid = processOf(connection, owner);
    if (pid == 0)
        return {};
    // The kernel's comm holds a short name and a newline; readLine(64) covers it, and trimmed()
    // drops the newline.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readLine(64)).trimmed();
}

bool X11TrayOwner::turnsIconsIntoItems()
{
    const QString program = programName();
    // An exact comparison: any other name, including a renamed program, counts as a tray that
    // docks icons.
    return program == QLatin1String("xembedsniproxy") || program == QLatin1String("gnome-shell");
}

} // namespace qv
