#include "documents/readers/DoubleByteEncoding.h"

#include <QStringDecoder>

#include <algorithm>
#include <bitset>

namespace qv {

namespace {

// The most frequent Chinese characters, simplified and then traditional forms; Japanese and Korean
// text in Chinese characters mostly uses them too.
constexpr char commonHan[] =
    "的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里用道行所然家种事成方"
    "多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情"
    "明性知全三又关点正业外将两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给"
    "世位次度门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电数安少报才结反受目太"
    "量再感建务做接必场件计管期市直德资命山金指克许统区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象"
    "完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术领共确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济"
    "车亲极林服快办议往元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流备兵连调深商算质团集百需价花党华城石级整府离况亚"
    "请技际约示复病息究线似官火断精满支视消越器容照须九增研写称企八功吗包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历"
    "首医局突专费号尽另周较注语仅考落青随选列武红响虽推势参希古众构房半节土投某案黑维革划敌致陈律足态护七兴派孩验责营星够章音"
    "跟志底站严巴例防族供效续施留讲型料终答紧黄绝奇察母京段依批群项故按河米围江织害斗双境客纪采举杀攻父苏密低朝友诉止细愿千值"
    "仍男钱破网热助倒育属坐帝限船脸职速刻乐否刚威毛状率甚独球般普怕弹校苦创假久错承印晚兰试股拿脑预谁益阳若哪微尼继送急血惊伤"
    "素药适波夜省初喜卫源食险待述陆习置居劳财环排福纳欢雷警获模充负云停木游龙树疑层冷洲冲射略范竟句室异激汉村哈策演简卡罪判担"
    "州静退既衣您宗积余痛检差富灵协角占配征修皮挥胜降阶审沉坚善妈刘读啊超免压银买皇养伊怀执副乱抗犯追帮宣佛岁航优怪香著田铁控"
    "税左右份穿艺背阵草脚概恶块顿敢守酒岛托央户烈洋哥索胡款靠评版宝座释景顾弟登货互付伯慢欧换闻危忙核暗姐介坏讨丽良序升监临亮"
    "露永呼味野架域沙掉括舰鱼杂误湾吉减编楚肯测败屋跑梦散温困剑渐封救贵枪缺楼县尚毫移娘朋画班智亦耳恩短掌恐遗固席松秘谢鲁遇康"
    "虑幸均销钟诗藏赶剧票损忽巨炮旧端探湖录叶春乡附吸予礼港雨呀板庭妇归睛饭额含顺输摇招婚脱补谓督毒油疗旅泽材灭逐莫笔亡鲜词圣"
    "择寻厂睡博勒烟授诺伦岸奥唐卖俄炸载洛健堂旁宫喝借君禁阴园谋宋避抓荣姑孙逃牙束跳顶玉镇雪午练迫爷篇肉嘴馆遍凡础洞卷坦牛宁纸"
    "诸训私庄祖丝翻暴森塔默握戏隐熟骨访弱蒙歌店鬼软典欲萨伙遭盘爸扩盖弄雄稳忘亿刺拥徒姆杨齐赛趣曲刀床迎冰虚玩析窗醒妻透购替塞"
    "努休虎扬途侵刑绿兄迅套贸毕唯谷轮库迹尤竞街促延震弃甲伟麻川申缓潜闪售灯针哲络抵朱埃抱鼓植纯夏忍页杰筑折郑贝尊吴秀混臣雅振"
    "染盛怒舞圆搞狂措姓残秋培迷诚宽宇猛摆梅毁伸摩盟末乃悲拍丁赵這個們來為國說時會對於過發後種經麼學現當沒動還進樣開從實軍無與"
    "長機關點業將兩間問並應戰頭體見產話內給門兒東聲員論處義幾認條氣題爾別變總電數報結務場計資許統區隊決馬書則聽卻達強難權設記"
    "類據邊張該規萬覺術領確傳師觀讓識帶導爭運飛風乾聯組濟車親極辦議證轉遠單羅愛擊備連調質團價黨華級離況亞請際約復線斷滿視須寫"
    "稱嗎輕農裝廣顯標談圖歷醫專費號盡較語僅隨選紅響雖勢參眾構節維敵陳態護興驗責營夠嚴續講終緊黃絕項圍織鬥雙紀採舉殺蘇訴細願錢"
    "網熱屬臉職樂剛狀獨彈創錯蘭試腦預誰陽繼驚傷藥適衛險陸習勞財環納歡獲負雲龍樹層衝範異漢簡擔靜積檢靈協佔徵揮勝階審沈堅媽劉讀"
    "壓銀買養懷執亂幫歲優鐵稅藝陣腳惡塊頓島戶評寶釋顧貨歐換聞壞討麗監臨艦魚雜誤灣減編測敗夢溫劍漸貴槍樓縣畫遺謝魯慮銷鐘詩趕劇"
    "損舊錄葉鄉禮婦歸飯額順輸搖脫補謂療澤滅筆鮮詞聖擇尋廠煙諾倫奧賣載宮陰園謀榮孫頂鎮練爺館礎寧紙諸訓莊絲戲隱訪軟薩盤擴蓋穩億"
    "擁楊齊賽虛購揚綠貿畢輪庫跡競棄偉緩潛閃燈針絡純頁傑築鄭貝吳圓殘誠寬擺毀趙裡臺妳";

// The most frequent Hangul syllables.
constexpr char commonHangul[] =
    "이다의는에하고가을지한기로서사대리자수도어를나정과시아제인해일보여있상부들적것그전주국우라되장위구소스만신성비면방오동무"
    "원세요게말경선내생연문조중거개학화실관물공까저때러분심계용간당행음식후미발유진업년회설명많르안통금모재합입각람터치체운결"
    "없더했던같군및최초육목감작품차단매역직반두배타야점산집즘께록으며았었겠습니죠네처럼마씩별또잘못함먼희너녀본령교님친족머버"
    "법늘항된될할데려큼놓와워봐줄줘알런래따막밖앞뒤옆속길불밥돈힘손눈몸맛값곳번등월섯곱덟홉열백천억";

enum class Family { Chinese, Japanese, Korean };

struct CodePage {
    const char* name;
    const char* script;
    Family family;
};

// GB18030 reads GBK and GB2312 too.
constexpr CodePage codePages[] = {
    {"GB18030", "Simplified Chinese", Family::Chinese},
    {"Big5", "Traditional Chinese", Family::Chinese},
    {"Shift_JIS", "Japanese", Family::Japanese},
    {"EUC-JP", "Japanese", Family::Japanese},
    {"EUC-KR", "Korean", Family::Korean},
};

struct CommonCharacters {
    std::bitset<0x10000> han;
    std::bitset<0x10000> hangul;
};

const CommonCharacters& commonCharacters()
{
    static const CommonCharacters common = [] {
        CommonCharacters c;
        for (const QChar ch : QString::fromUtf8(commonHan))
            c.han.set(ch.unicode());
        for (const QChar ch : QString::fromUtf8(commonHangul))
            c.hangul.set(ch.unicode());
        return c;
    }();
    return common;
}

// The characters beyond ASCII of one reading, by what they say about it.
struct Tally {
    qint64 han = 0;
    qint64 commonHan = 0;
    qint64 kana = 0;
    qint64 hangul = 0;
    qint64 commonHangul = 0;
    qint64 neutral = 0; // punctuation and symbols CJK text uses, in any of the code pages
    qint64 foreign = 0; // letters of other scripts, private use, half-width katakana: misread bytes
    char16_t previous = 0;

    void add(const QString& text)
    {
        const CommonCharacters& common = commonCharacters();
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            // An accented letter misread as the lead byte of a pair sits straight after the
            // Latin letters of its word, where a CJK text seldom has a character: such a
            // character counts, but not as a common one.
            const bool afterLatin = (previous >= 'a' && previous <= 'z') || (previous >= 'A' && previous <= 'Z');
            previous = c;
            if (c < 0x80 || QChar::isLowSurrogate(c))
                continue;
            if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)
                || QChar::isHighSurrogate(c)) {
                ++han;
                commonHan += !afterLatin && common.han.test(c) ? 1 : 0;
            } else if ((c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) {
                ++kana;
            } else if (c >= 0xAC00 && c <= 0xD7A3) {
                ++hangul;
                commonHangul += !afterLatin && common.hangul.test(c) ? 1 : 0;
            } else if (c >= 0x3131 && c <= 0x318E) {
                ++hangul;
            } else if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFEE)
                       || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3200 && c <= 0x33FF) || (c >= 0xFE30 && c <= 0xFE4F)
                       || (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7) {
                ++neutral;
            } else {
                ++foreign;
            }
        }
    }
};

// How well a reading fits its code page's language: the share of its characters that are the
// common ones of that language, or none when it is not plainly that language. Text misread in
// another CJK code page decodes as rare characters; Western text misread as characters straight
// after the Latin letters of its words, and as half-width katakana in Shift_JIS.
std::optional<double> fit(const Tally& t, Family family)
{
    qint64 script = 0, common = 0, foreign = t.foreign;
    switch (family) {
    case Family::Chinese:
        script = t.han;
        common = t.commonHan;
        foreign += t.kana + t.hangul;
        break;
    case Family::Japanese:
        // Japanese is seldom written without kana; Chinese text all but never holds them.
        if (t.kana * 20 < t.kana + t.han)
            return std::nullopt;
        script = t.han + t.kana;
        common = t.commonHan + t.kana;
        foreign += t.hangul;
        break;
    case Family::Korean:
        if (t.hangul * 2 < t.hangul + t.han)
            return std::nullopt;
        script = t.han + t.hangul;
        common = t.commonHan + t.commonHangul;
        foreign += t.kana;
        break;
    }
    if (common < 2 || foreign * 10 > script + t.neutral)
        return std::nullopt;
    const double share = double(common) / double(script);
    if (share < 0.6)
        return std::nullopt;
    return share;
}

constexpr qsizetype chunkBytes = 1 << 16;

// A copy that lost or changed a byte, or a lax editor's character the code page lacks, leaves a
// few sequences that do not decode in a text that is otherwise plainly of that code page. A few
// are allowed, one in so many characters of the script and never more than a handful: text of
// another code page misread leaves them everywhere.
constexpr qint64 charactersPerUndecodable = 300;
constexpr qint64 mostUndecodable = 8;

qint64 undecodableAllowed(const Tally& t)
{
    return std::min(mostUndecodable, (t.han + t.kana + t.hangul) / charactersPerUndecodable);
}

// Decodes the bytes as one code page, each sequence that does not decode made a NUL and counted;
// none once more of them than could ever be allowed. A sequence cut by the end is counted apart
// (as a sample's end cuts one). With text, the decoded text is kept.
struct Decoded {
    Tally tally;
    QString text;
    qint64 undecodable = 0;
    bool cutAtEnd = false;
};

std::optional<Decoded> decodeAs(const char* codePage, const QByteArray& bytes, bool keepText)
{
    // Some code pages put U+001A for a byte they cannot read, others U+FFFD, which GB18030 also
    // encodes: only a NUL tells the failures apart, from the NULs of the bytes themselves.
    QStringDecoder decoder(codePage, QStringDecoder::Flag::ConvertInvalidToNull);
    if (!decoder.isValid())
        return std::nullopt;
    Decoded decoded;
    if (keepText)
        decoded.text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += chunkBytes) {
        const QByteArrayView chunk = QByteArrayView(bytes).sliced(at, std::min(chunkBytes, bytes.size() - at));
        const QString part = decoder.decode(chunk);
        if (decoder.hasError()) {
            decoded.undecodable += part.count(QChar(0)) - chunk.count('\0');
            if (decoded.undecodable > mostUndecodable)
                return std::nullopt;
        }
        decoded.tally.add(part);
        if (keepText)
            decoded.text += part;
    }
    // A sequence left open shows when a byte that cannot continue it follows (the decoding is
    // lazy: it runs when its result becomes a string).
    const QString rest = decoder.decode(QByteArrayView("\n", 1));
    decoded.cutAtEnd = rest.contains(QChar(0));
    return decoded;
}

} // namespace

std::optional<DoubleByteEncoding::Reading> DoubleByteEncoding::decode(const QByteArray& bytes)
{
    if (std::none_of(bytes.cbegin(), bytes.cend(), [](char b) { return uchar(b) >= 0x80; }))
        return std::nullopt;
    // A code page that reads every byte comes before one that leaves some unread, then the best fit.
    const CodePage* best = nullptr;
    double bestFit = 0;
    qint64 bestUndecodable = 0;
    for (const CodePage& page : codePages) {
        const std::optional<Decoded> decoded = decodeAs(page.name, bytes, false);
        if (!decoded || decoded->undecodable > undecodableAllowed(decoded->tally))
            continue;
        const std::optional<double> f = fit(decoded->tally, page.family);
        if (f && (!best || decoded->undecodable < bestUndecodable
                  || (decoded->undecodable == bestUndecodable && *f > bestFit))) {
            best = &page;
            bestFit = *f;
            bestUndecodable = decoded->undecodable;
        }
    }
    if (!best)
        return std::nullopt;
    std::optional<Decoded> decoded = decodeAs(best->name, bytes, true);
    if (!decoded)
        return std::nullopt;
    Reading reading;
    reading.text = std::move(decoded->text);
    reading.replaced = reading.text.count(QChar(0));
    reading.text.replace(QChar(0), QChar::ReplacementCharacter);
    if (decoded->cutAtEnd) {
        reading.text += QChar::ReplacementCharacter;
        ++reading.replaced;
    }
    reading.codePage = QString::fromLatin1(best->name);
    reading.script = QString::fromLatin1(best->script);
    return reading;
}

} // namespace qv
