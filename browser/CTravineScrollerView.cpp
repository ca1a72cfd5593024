/*
 * Replaces the inherited drawing with an empty body, nothing more.
 */
#include "CTravineScrollerView.h"

CTravineScrollerView::CTravineScrollerView(LStream* stream) : LScrollerView(stream) {}

void CTravineScrollerView::DrawSelf() {}
