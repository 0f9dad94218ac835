#include "NetworkWatch.h"

// Qt 5 has no other notice of the network's state; the bearer classes are deprecated only in
// favour of Qt 6's QNetworkInformation.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>

NetworkWatch::NetworkWatch(QObject *parent) : QObject(parent)
{
    auto *manager = new QNetworkConfigurationManager(this);
    connect(manager, &QNetworkConfigurationManager::onlineStateChanged, this, [this](bool online) {
        if (online)
            emit cameUp();
    });
}
QT_WARNING_POP
