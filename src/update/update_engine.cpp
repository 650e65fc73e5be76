#include "update_engine.h"

UpdateEngine::UpdateEngine(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
}

UpdateEngine::~UpdateEngine() = default;

void UpdateEngine::start() {}

void UpdateEngine::stop() {}

QCoro::Task<void> UpdateEngine::checkNow()
{
    emit checkFinished();
    co_return;
}

void UpdateEngine::clearStaleHealth() {}

void UpdateEngine::markHealthyRender() {}
